#!/usr/bin/python3
"""A mail server on 127.0.0.1 for the outbox tests.

Speaks SMTP with STARTTLS required (or TLS from the first byte with --implicit-tls), using the
certificate and key it is given, optionally with a login, and writes every message it accepts to
the folder as <n>.eml. It can be told to refuse: --refuse 550 turns every recipient away, --refuse
535 every login. Prints "PORT <n>" once it listens, then serves until it is terminated.
"""

import argparse
import asyncio
import pathlib
import signal
import socket
import ssl
import sys

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class Keeper:
    def __init__(self, folder, refuse):
        self.folder = pathlib.Path(folder)
        self.refuse = refuse
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if self.refuse == "550":
            return "550 5.1.1 Mailbox unavailable"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        target = self.folder / f"{self.count}.eml"
        partial = target.with_suffix(".partial")
        partial.write_bytes(envelope.original_content or envelope.content)
        partial.rename(target)  # whole or absent: the test reads as soon as the name appears
        return "250 2.0.0 Message accepted"


class Login:
    def __init__(self, user, password, refuse):
        self.user = user.encode()
        self.password = password.encode()
        self.refuse = refuse

    def __call__(self, server, session, envelope, mechanism, auth_data):
        ok = (
            self.refuse != "535"
            and isinstance(auth_data, LoginPassword)
            and auth_data.login == self.user
            and auth_data.password == self.password
        )
        return AuthResult(success=ok, handled=False)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--folder", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--user", default="")
    parser.add_argument("--password", default="")
    parser.add_argument("--refuse", default="")
    parser.add_argument("--implicit-tls", action="store_true")
    args = parser.parse_args()

    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(args.cert, args.key)
    keeper = Keeper(args.folder, args.refuse)
    options = {}
    if args.user:
        options["authenticator"] = Login(args.user, args.password, args.refuse)
        options["auth_required"] = True
    port = free_port()
    if args.implicit_tls:
        # aiosmtpd only counts STARTTLS as encryption when offering AUTH; here the whole
        # connection is TLS from its first byte.
        if args.user:
            options["auth_require_tls"] = False
        controller = Controller(
            keeper, hostname="127.0.0.1", port=port, ssl_context=context, **options
        )
    else:
        controller = Controller(
            keeper,
            hostname="127.0.0.1",
            port=port,
            tls_context=context,
            require_starttls=True,
            **options,
        )
    controller.start()
    print(f"PORT {port}", flush=True)
    signal.sigwait({signal.SIGTERM, signal.SIGINT})
    controller.stop()
    return 0


if __name__ == "__main__":
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM, signal.SIGINT})
    sys.exit(main())

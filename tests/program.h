// korvel-rental (or another program the tests need, such as the test mail server) as a child
// process: its standard output is read through a pipe, its standard error through another or left
// as the test's own.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

extern char** environ;

namespace korvel::testing {

class Program {
 public:
  enum class Errors { kCaptured, kInherited };

  // korvel-rental with `args`.
  explicit Program(std::vector<std::string> args, Errors errors = Errors::kCaptured)
      : Program(KORVEL_RENTAL_BINARY, std::move(args), errors) {}

  // `executable` with `args`.
  Program(std::string executable, std::vector<std::string> args, Errors errors) {
    int out[2], err[2] = {-1, -1};
    EXPECT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    if (errors == Errors::kCaptured) {
      EXPECT_EQ(pipe(err), 0);
      posix_spawn_file_actions_adddup2(&actions, err[1], 2);
      posix_spawn_file_actions_addclose(&actions, err[0]);
    }
    args.insert(args.begin(), std::move(executable));
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    out_ = fdopen(out[0], "r");
    if (errors == Errors::kCaptured) {
      close(err[1]);
      err_ = fdopen(err[0], "r");
    }
  }
  ~Program() {
    kill_now();
    fclose(out_);
    if (err_ != nullptr) fclose(err_);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  std::string read_line() {
    char line[512] = {};
    return fgets(line, sizeof line, out_) ? std::string(line) : std::string();
  }
  // Everything the program writes to standard error until it ends (captured errors only).
  std::string read_error_output() {
    std::string text;
    char chunk[512];
    while (std::size_t n = fread(chunk, 1, sizeof chunk, err_)) text.append(chunk, n);
    return text;
  }
  void signal(int number) { kill(pid_, number); }
  // The exit status, after waiting for the process to end.
  int wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // Ends the program at once, as a power cut would.
  void kill_now() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

 private:
  pid_t pid_ = 0;
  FILE* out_ = nullptr;
  FILE* err_ = nullptr;
};

// Where `serve` listens: the port and key of the address on its first line of output.
struct ServeAddress {
  int port = 0;
  std::string key;
};

inline ServeAddress read_serve_address(Program& serve) {
  const std::string line = serve.read_line();
  std::smatch match;
  const std::regex address(R"(http://127\.0\.0\.1:(\d+)/#key=([A-Za-z0-9_-]{43}))");
  ServeAddress found;
  if (std::regex_search(line, match, address)) found = {std::stoi(match[1]), match[2]};
  EXPECT_GT(found.port, 0) << "serve announced: " << line;
  return found;
}

}  // namespace korvel::testing

// Stand-in for the web client: asks the backend for `startup` once through the desktop bridge and
// shows the answer, so the window can be seen working end to end.
(function () {
  const status = document.getElementById('status');
  const bridge = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.korvel;
  if (!bridge) {
    status.textContent = 'Open this page in the Korvel Rental window to reach the workspace.';
    return;
  }
  window.__korvelReply = function (id, reply) {
    if (id !== 1) return;
    if (!reply.ok) {
      status.textContent = 'The workspace did not answer: ' + reply.error;
    } else {
      status.textContent = reply.value && reply.value.setup
        ? 'The workspace is ready for its first-run setup.'
        : 'The workspace is ready.';
    }
  };
  bridge.postMessage({ id: 1, cmd: 'execute', args: { action: 'startup', payload: {} } });
})();

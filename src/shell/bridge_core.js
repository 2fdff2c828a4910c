// Installed into the window's pages before their own scripts run. Pages use it only through
// web/src/platform/bridge.ts. Replies and events travel on separate channels, so every reply names
// the number of events the shell had sent before it, and is held back until those have been
// delivered: a listener always sees an event before the reply of the command that emitted it.
(function () {
  "use strict";
  if (window.__TESSRA_IPC__) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var port = handlers && handlers.tessra;
  if (!port) return;

  var seen = 0;
  var held = [];
  var listeners = new Map();

  function release() {
    if (held.length === 0) return;
    var ready = held.filter(function (h) { return h.after <= seen; });
    held = held.filter(function (h) { return h.after > seen; });
    ready.forEach(function (h) { h.settle(); });
  }

  function invoke(cmd, args) {
    var text = JSON.stringify(args === undefined || args === null ? {} : args);
    return port.postMessage({ cmd: String(cmd), args: text }).then(function (raw) {
      var reply = JSON.parse(raw);
      return new Promise(function (resolve, reject) {
        var settle = function () {
          if (reply.ok) resolve(reply.value);
          else reject(reply.error);
        };
        if (reply.after <= seen) settle();
        else held.push({ after: reply.after, settle: settle });
      });
    });
  }

  function listen(event, handler) {
    var name = String(event);
    var set = listeners.get(name);
    if (!set) listeners.set(name, (set = new Set()));
    var entry = function (payload) { handler(payload); };
    set.add(entry);
    return function () { set.delete(entry); };
  }

  // Called by the shell through script evaluation; seq restarts at 1 with every new document.
  function deliver(seq, event, payload) {
    seen = seq;
    var set = listeners.get(event);
    if (set) {
      Array.from(set).forEach(function (fn) {
        try { fn(payload); } catch (e) { console.error(e); }
      });
    }
    release();
  }

  Object.defineProperty(window, "__TESSRA_IPC__", {
    value: Object.freeze({ invoke: invoke, listen: listen, deliver: deliver }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();

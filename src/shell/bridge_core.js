// Installed into the window's pages before their own scripts run. Pages use it only through
// web/src/platform/bridge.ts. Every reply names the number of events the shell had sent before it,
// and is held back until those have been delivered: a listener always sees an event before the
// reply of the command that emitted it.
(function () {
  "use strict";
  if (window.__TESSRA_IPC__) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var port = handlers && handlers.tessra;
  if (!port) return;
  // The shell writes a new random key here for each window and answers only messages that carry
  // it. The message port is open to every frame of the page; this script, and so the key, is in
  // the top frame only, so a script in a frame cannot reach the back end.
  var key = "@TESSRA_BRIDGE_KEY@";

  var seen = 0;
  var held = [];
  var listeners = new Map();

  function release() {
    if (held.length === 0) return;
    var ready = held.filter(function (h) { return h.after <= seen; });
    held = held.filter(function (h) { return h.after > seen; });
    ready.forEach(function (h) { h.settle(); });
  }

  // Calls are numbered under a token of this document, so an answer meant for a page that has
  // since been replaced is never taken for one of this page's calls.
  var token = Math.random().toString(36).slice(2) + Date.now().toString(36);
  var calls = 0;
  var waiting = new Map();

  function invoke(cmd, args) {
    var text = JSON.stringify(args === undefined || args === null ? {} : args);
    var id = token + ":" + ++calls;
    return new Promise(function (resolve, reject) {
      waiting.set(id, { resolve: resolve, reject: reject });
      try {
        port.postMessage({ id: id, cmd: String(cmd), args: text, key: key });
      } catch (e) {
        waiting.delete(id);
        reject(String((e && e.message) || e));
      }
    });
  }

  // Called by the shell through script evaluation with the call's envelope.
  function answer(id, reply) {
    var call = waiting.get(id);
    if (!call) return;
    waiting.delete(id);
    var settle = function () {
      if (reply.ok) call.resolve(reply.value);
      else call.reject(reply.error);
    };
    if (reply.after <= seen) settle();
    else held.push({ after: reply.after, settle: settle });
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
    value: Object.freeze({ invoke: invoke, listen: listen, deliver: deliver, answer: answer }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();

// Injected at document start into the program's page: its one entry point into the program.
(function () {
  'use strict';
  if (window.__TOLVIK__) return;
  // The run's token, which the program writes in here: requests without it (a subframe's) are
  // not answered. What the page or a subframe could replace later is taken now, and the request
  // text is put together here, so no replaced function ever sees the token.
  var token = '@TOLVIK_TOKEN@';
  var stringify = JSON.stringify;
  var handler = window.webkit.messageHandlers.tolvik;
  var send = handler.postMessage.bind(handler);
  var post = function (id, cmd, args, channel) {
    var text = '{"token":"' + token + '","id":' + id + ',"cmd":' + stringify(cmd) + ',"args":' +
      stringify(args);
    if (channel !== undefined) text += ',"channel":' + stringify(channel);
    send(text + '}');
  };
  var nextId = 1;
  var pending = new Map();
  var channels = new Map();
  var listeners = new Map();

  function invoke(cmd, args, channel) {
    return new Promise(function (resolve, reject) {
      var id = nextId++;
      pending.set(id, { resolve: resolve, reject: reject });
      try {
        post(id, cmd, args === undefined ? {} : args, channel);
      } catch (e) {
        pending.delete(id);
        reject(String(e));
      }
    });
  }

  // Messages are handed on in index order, whatever order they arrive in.
  function channel(onMessage) {
    var id = nextId++;
    channels.set(id, { next: 0, early: new Map(), onMessage: onMessage });
    return id;
  }

  function listen(event, handler) {
    return invoke('plugin:event|listen', { event: event }).then(function (id) {
      if (!listeners.has(event)) listeners.set(event, new Map());
      listeners.get(event).set(id, handler);
      return id;
    });
  }

  function unlisten(event, id) {
    var handlers = listeners.get(event);
    if (handlers) handlers.delete(id);
    return invoke('plugin:event|unlisten', { event: event, id: id }).then(function () {});
  }

  var entry = {
    invoke: invoke,
    channel: channel,
    listen: listen,
    unlisten: unlisten,
    __reply: function (id, ok, value) {
      var p = pending.get(id);
      if (!p) return;
      pending.delete(id);
      if (ok) p.resolve(value);
      else p.reject(value);
    },
    __channel: function (id, index, message) {
      var c = channels.get(id);
      if (!c) return;
      c.early.set(index, message);
      while (c.early.has(c.next)) {
        var m = c.early.get(c.next);
        c.early.delete(c.next);
        c.next++;
        try {
          c.onMessage(m);
        } catch (e) {
          console.error(e);
        }
      }
    },
    __event: function (name, payload) {
      var handlers = listeners.get(name);
      if (!handlers) return;
      handlers.forEach(function (handler) {
        try {
          handler(payload);
        } catch (e) {
          console.error(e);
        }
      });
    },
  };
  Object.defineProperty(window, '__TOLVIK__', { value: Object.freeze(entry) });

  // Alert and confirm become native message boxes that do not block the script; confirm
  // answers later, with a promise of OK (true) or Cancel (false). Prompt stays the view's own.
  window.alert = function (message) {
    invoke('plugin:dialog|message', { message: String(message === undefined ? '' : message) });
  };
  window.confirm = function (message) {
    return invoke('plugin:dialog|message', {
      message: String(message === undefined ? '' : message),
      buttons: 'okcancel',
    });
  };
})();

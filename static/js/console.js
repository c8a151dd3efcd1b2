// The console's own script: it makes what htmx leaves unseen visible. htmx swaps nothing
// for an error answer or a failed send, so each is shown in an alert area right above the
// area the request was to fill; while a request runs, that area is dimmed and its buttons
// cannot be pressed; and an answer that was redirected to the sign-in page loads that page
// whole instead of being put into a part of this one.
(function () {
  'use strict';

  var unreachable = 'The console cannot be reached. Check your connection and try again.';

  // alerts maps an area (a request's target) to the alert shown above it.
  var alerts = new WeakMap();
  // busy maps an area to the count of its running requests and the buttons they disabled.
  var busy = new WeakMap();
  // areas maps each running request to the area it will fill, as it was when sent.
  var areas = new WeakMap();

  function showAlert(area, text) {
    if (!area || !area.parentNode) return;
    var alert = alerts.get(area);
    if (!alert || !alert.isConnected) {
      alert = document.createElement('div');
      alert.className = 'error console-alert';
      alert.setAttribute('role', 'alert');
      area.parentNode.insertBefore(alert, area);
      alerts.set(area, alert);
    }
    // Text, never markup: the message may quote the platform.
    alert.textContent = text;
  }

  function clearAlert(area) {
    var alert = area && alerts.get(area);
    if (alert) {
      alert.remove();
      alerts.delete(area);
    }
  }

  // answerText gives the message of a plain-text error answer, without its line feed.
  function answerText(xhr) {
    var type = xhr.getResponseHeader('Content-Type') || '';
    var text = type.indexOf('text/plain') === 0 ? xhr.responseText.trim() : '';
    return text || 'The request failed with status ' + xhr.status + '.';
  }

  // cameFromLogin reports whether the answer is the sign-in page reached through a
  // redirect: its final URL is /login while the request asked for another path.
  function cameFromLogin(detail) {
    var xhr = detail.xhr;
    if (!xhr || !xhr.responseURL) return false;
    var url = new URL(xhr.responseURL, window.location.href);
    var asked = detail.pathInfo && detail.pathInfo.requestPath;
    return url.origin === window.location.origin && url.pathname === '/login' &&
        new URL(asked || '/', window.location.href).pathname !== '/login';
  }

  function markBusy(area) {
    var state = busy.get(area);
    if (!state) {
      state = { count: 0, disabled: [] };
      busy.set(area, state);
      area.setAttribute('aria-busy', 'true');
    }
    state.count++;
    var buttons = area.querySelectorAll('button:not([disabled])');
    for (var i = 0; i < buttons.length; i++) {
      buttons[i].disabled = true;
      state.disabled.push(buttons[i]);
    }
  }

  function markDone(area) {
    var state = busy.get(area);
    if (!state || --state.count > 0) return;
    busy.delete(area);
    area.removeAttribute('aria-busy');
    // Buttons of the answer that replaced them are new; only the old ones come back.
    state.disabled.forEach(function (b) { b.disabled = false; });
  }

  document.addEventListener('htmx:beforeSend', function (evt) {
    var area = evt.detail.target;
    if (!area || !evt.detail.xhr) return;
    areas.set(evt.detail.xhr, area);
    markBusy(area);
  });

  document.addEventListener('htmx:afterRequest', function (evt) {
    var area = evt.detail.xhr && areas.get(evt.detail.xhr);
    if (!area) return;
    areas.delete(evt.detail.xhr);
    markDone(area);
    if (evt.detail.successful) clearAlert(area);
  });

  document.addEventListener('htmx:beforeSwap', function (evt) {
    if (!cameFromLogin(evt.detail)) return;
    evt.detail.shouldSwap = false;
    evt.detail.isError = false;
    window.location.assign('/login');
  });

  document.addEventListener('htmx:responseError', function (evt) {
    showAlert(evt.detail.target, answerText(evt.detail.xhr));
  });

  function showUnreachable(evt) {
    showAlert(evt.detail.target, unreachable);
  }
  document.addEventListener('htmx:sendError', showUnreachable);
  document.addEventListener('htmx:timeout', showUnreachable);
})();

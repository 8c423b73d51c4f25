// The index's own script, written into the page: filter and search, keys to
// move between orders, and deep links whose hash selects what it names. The
// page reads whole without it; it loads nothing and works from file:// (a CI
// artefact opened on a laptop or a phone). An order page carries only
// report_links.js (and frame_compare.js where a frame differs), so that ten
// thousand order pages stay small.
(function () {
  'use strict';
  var doc = document;

  // Opens the folds around `el` so that a link into a folded table shows its row.
  function unfold(el) {
    for (var p = el; p; p = p.parentElement) {
      if (p.tagName === 'DETAILS') p.open = true;
    }
  }

  // The hash is either an element's id (what every link of the pages names,
  // and what the browser follows without script) or the index's state:
  // "verdict=failed&q=name&sel=order-x".
  function readHash() {
    var raw = location.hash.slice(1);
    if (raw.indexOf('=') < 0) {
      var id = raw;
      try { id = decodeURIComponent(raw); } catch (e) { /* a hash typed by hand */ }
      return { id: id, verdict: '', q: '' };
    }
    var params = new URLSearchParams(raw);
    return { id: params.get('sel') || '', verdict: params.get('verdict') || '', q: params.get('q') || '' };
  }

  function show(el) {
    unfold(el);
    el.scrollIntoView({ block: 'center' });
  }

  var rows = Array.prototype.slice.call(doc.querySelectorAll('tr.order-row'));
  var table = doc.querySelector('table.orders');
  if (!table || rows.length === 0) return;

  // A row is "order-row <verdict>", its first cell the order's name.
  function verdictOf(r) {
    for (var i = 0; i < r.classList.length; i++) {
      var c = r.classList[i];
      if (c !== 'order-row' && c !== 'selected') return c;
    }
    return '';
  }
  function nameOf(r) {
    return r.cells.length > 0 ? r.cells[0].textContent : '';
  }

  var verdicts = [];
  rows.forEach(function (r) {
    var v = verdictOf(r);
    if (v && verdicts.indexOf(v) < 0) verdicts.push(v);
  });

  var bar = doc.createElement('div');
  bar.className = 'filters';
  var select = doc.createElement('select');
  select.id = 'verdict-filter';
  select.setAttribute('aria-label', 'Show orders with verdict');
  [''].concat(verdicts).forEach(function (v) {
    var o = doc.createElement('option');
    o.value = v;
    o.textContent = v === '' ? 'every verdict' : v;
    select.appendChild(o);
  });
  var search = doc.createElement('input');
  search.type = 'search';
  search.id = 'order-search';
  search.placeholder = 'order name';
  search.setAttribute('aria-label', 'Search by order name');
  var keys = doc.createElement('p');
  keys.className = 'keys muted';
  keys.textContent = 'Keys: / search, j or \u2193 next order, k or \u2191 previous, Enter opens it, Esc leaves the search.';
  bar.appendChild(select);
  bar.appendChild(search);
  table.parentNode.insertBefore(bar, table);
  table.parentNode.insertBefore(keys, table);

  var selected = null;

  function visible() {
    return rows.filter(function (r) { return !r.hidden; });
  }

  function writeHash() {
    var params = new URLSearchParams();
    if (select.value) params.set('verdict', select.value);
    if (search.value) params.set('q', search.value);
    if (selected) params.set('sel', selected.id);
    var hash = params.toString();
    try {
      history.replaceState(null, '', hash ? '#' + hash : location.pathname + location.search);
    } catch (e) {
      // Some browsers refuse history on file://; the state is then not kept.
    }
  }

  function choose(row, scroll) {
    if (selected) {
      selected.classList.remove('selected');
      selected.removeAttribute('aria-selected');
    }
    selected = row;
    if (row) {
      row.classList.add('selected');
      row.setAttribute('aria-selected', 'true');
      if (scroll) row.scrollIntoView({ block: 'nearest' });
    }
  }

  function apply() {
    var q = search.value.trim().toLowerCase();
    rows.forEach(function (r) {
      var name = nameOf(r).toLowerCase();
      r.hidden = (select.value !== '' && verdictOf(r) !== select.value) ||
        (q !== '' && name.indexOf(q) < 0);
    });
    if (selected && selected.hidden) choose(null, false);
  }

  function changed() {
    apply();
    writeHash();
  }

  function move(step) {
    var list = visible();
    if (list.length === 0) return;
    var at = list.indexOf(selected);
    var next = at < 0 ? (step > 0 ? 0 : list.length - 1) : Math.min(list.length - 1, Math.max(0, at + step));
    choose(list[next], true);
    writeHash();
  }

  function fromHash() {
    var state = readHash();
    if (verdicts.indexOf(state.verdict) >= 0) select.value = state.verdict;
    search.value = state.q;
    apply();
    var target = state.id ? doc.getElementById(state.id) : null;
    if (target && rows.indexOf(target) >= 0) {
      choose(target, false);
      show(target);
    } else if (target) {
      show(target);
    }
  }

  select.addEventListener('change', changed);
  search.addEventListener('input', changed);
  rows.forEach(function (r) {
    r.addEventListener('click', function () { choose(r, false); writeHash(); });
  });

  doc.addEventListener('keydown', function (e) {
    if (e.ctrlKey || e.metaKey || e.altKey) return;
    if (e.target === search) {
      if (e.key === 'Escape' || e.key === 'Enter' || e.key === 'ArrowDown') {
        search.blur();
        if (e.key !== 'Escape') move(1);
        e.preventDefault();
      }
      return;
    }
    // A focused link, the filter or any other control keeps its own keys.
    if (e.target !== doc.body && e.target !== doc.documentElement) return;
    if (e.key === '/') {
      search.focus();
      e.preventDefault();
    } else if (e.key === 'j' || e.key === 'ArrowDown') {
      move(1);
      e.preventDefault();
    } else if (e.key === 'k' || e.key === 'ArrowUp') {
      move(-1);
      e.preventDefault();
    } else if (e.key === 'Enter' && selected) {
      var link = selected.querySelector('a[href]');
      if (link) location.href = link.href;
      e.preventDefault();
    }
  });

  window.addEventListener('hashchange', fromHash);
  fromHash();
})();

// An order page's own script: a link into a folded table or strip opens the
// folds around its target and brings it into view. The page reads whole
// without it; it loads nothing and works from file://.
(function () {
  'use strict';
  function follow() {
    var id = location.hash.slice(1);
    try { id = decodeURIComponent(id); } catch (e) { /* a hash typed by hand */ }
    var target = id ? document.getElementById(id) : null;
    if (!target) return;
    for (var p = target; p; p = p.parentElement) {
      if (p.tagName === 'DETAILS') p.open = true;
    }
    target.scrollIntoView({ block: 'center' });
  }
  window.addEventListener('hashchange', follow);
  follow();
})();

// This run's frame laid over the approved one, with one slider between
// them: left of the handle is this run, right of it the approved image, so a
// change shows as the edge is dragged across it. The page reads whole
// without it: the three images stand side by side either way. It loads
// nothing and reads only the images already on the page, so it works from
// file://.
(function () {
  "use strict";
  function overlay(compare) {
    var approved = compare.querySelector("figure.approved img");
    var run = compare.querySelector("figure.run img");
    if (!approved || !run) return;
    var box = document.createElement("figure");
    box.className = "compare-overlay";
    var stage = document.createElement("div");
    stage.className = "stage";
    var under = document.createElement("img");
    under.src = approved.getAttribute("src");
    under.alt = "approved";
    var over = document.createElement("img");
    over.src = run.getAttribute("src");
    over.alt = "this run";
    over.className = "over";
    stage.appendChild(under);
    stage.appendChild(over);
    var label = document.createElement("label");
    var slider = document.createElement("input");
    slider.type = "range";
    slider.min = "0";
    slider.max = "100";
    slider.value = "50";
    slider.setAttribute("aria-label", "this run over the approved image");
    function show() {
      over.style.clipPath = "inset(0 " + (100 - Number(slider.value)) + "% 0 0)";
    }
    slider.addEventListener("input", show);
    label.appendChild(document.createTextNode("this run "));
    label.appendChild(slider);
    label.appendChild(document.createTextNode(" approved"));
    var caption = document.createElement("figcaption");
    caption.appendChild(label);
    box.appendChild(stage);
    box.appendChild(caption);
    compare.parentNode.insertBefore(box, compare.nextSibling);
    show();
  }
  var all = document.querySelectorAll(".compare");
  for (var i = 0; i < all.length; i++) overlay(all[i]);
})();

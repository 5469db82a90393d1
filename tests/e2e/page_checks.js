// Measurements of what the user sees, run in the page by the end-to-end tests (window.pageChecks).
// Colours are composited from the element up to the page (opacity included); a fixed or top-layer
// element starts from the page background, as it is drawn over the view.
window.pageChecks = (() => {
  const parse = (text) => {
    const match = text && text.match(/rgba?\(([^)]+)\)/);
    if (!match) return null;
    const parts = match[1].split(/[ ,/]+/).filter(Boolean).map(Number);
    return [parts[0], parts[1], parts[2], parts.length > 3 ? parts[3] : 1];
  };
  const over = (top, bottom) => {
    const alpha = top[3] + bottom[3] * (1 - top[3]);
    const mix = (i) => (top[i] * top[3] + bottom[i] * bottom[3] * (1 - top[3])) / alpha;
    return [mix(0), mix(1), mix(2), alpha];
  };
  const luminance = (c) => {
    const f = (v) => ((v /= 255) <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4));
    return 0.2126 * f(c[0]) + 0.7152 * f(c[1]) + 0.0722 * f(c[2]);
  };
  const chain = (el) => {
    const list = [];
    for (let e = el; e; e = e.parentElement) list.unshift(e);
    return list;
  };
  const background = (el) => {
    const page = parse(getComputedStyle(document.body).backgroundColor);
    let color = page;
    for (const e of chain(el)) {
      const style = getComputedStyle(e);
      if (e !== document.body && (style.position === 'fixed' || e.matches(':popover-open'))) color = page;
      for (const layer of [parse(style.backgroundColor), parse(style.backgroundImage)]) if (layer) color = over(layer, color);
    }
    return color;
  };
  const opacity = (el) => chain(el).reduce((o, e) => o * Number(getComputedStyle(e).opacity), 1);
  const contrast = (el) => {
    const behind = background(el);
    const fg = parse(getComputedStyle(el).color);
    const text = over([fg[0], fg[1], fg[2], fg[3] * opacity(el)], behind);
    const [hi, lo] = [luminance(text), luminance(behind)].sort((a, b) => b - a);
    return (hi + 0.05) / (lo + 0.05);
  };
  const shown = (el) => {
    const r = el.getBoundingClientRect();
    return r.width > 0 && r.height > 0 && opacity(el) > 0.1 && getComputedStyle(el).visibility !== 'hidden';
  };
  const SUBJECTS = 'button:not(:disabled), [role="button"], [role="option"], [role="combobox"]:not(input), ' +
    '.toast, .category-badge, .category-count, .tag, .update-badge-small, .compact-dropdown-badge';
  return {
    contrast: (selector) => contrast(document.querySelector(selector)),
    /** Texts of buttons, badges and toasts below `min`: "class "text" ratio". */
    lowContrast(min) {
      const low = new Set();
      for (const subject of document.querySelectorAll(SUBJECTS)) {
        if (!shown(subject)) continue;
        const walker = document.createTreeWalker(subject, NodeFilter.SHOW_TEXT);
        for (let node = walker.nextNode(); node; node = walker.nextNode()) {
          const el = node.parentElement;
          if (!node.textContent.trim() || !shown(el)) continue;
          const ratio = contrast(el);
          if (ratio < min) low.add(`${el.className || el.tagName} "${node.textContent.trim().slice(0, 24)}" ${ratio.toFixed(2)}`);
        }
      }
      return [...low];
    },
    /** What scrolls or sticks out sideways: the document, scrolling containers, cut controls. */
    sideways() {
      const width = document.documentElement.clientWidth;
      const found = [];
      if (document.documentElement.scrollWidth > width) found.push(`document ${document.documentElement.scrollWidth} > ${width}`);
      for (const el of document.querySelectorAll('body *')) {
        const style = getComputedStyle(el);
        if (['auto', 'scroll'].includes(style.overflowX) && el.scrollWidth > el.clientWidth + 1)
          found.push(`${el.className} scrolls ${el.scrollWidth} > ${el.clientWidth}`);
      }
      for (const el of document.querySelectorAll('button, input, textarea, select, [role="button"], [role="combobox"], [role="menuitem"]')) {
        if (!shown(el)) continue;
        const r = el.getBoundingClientRect();
        if (r.left < -0.5 || r.right > width + 0.5) found.push(`${el.className || el.tagName} at ${Math.round(r.left)}..${Math.round(r.right)} of ${width}`);
      }
      return found;
    },
  };
})();

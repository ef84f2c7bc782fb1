// The page's two themes, light and dark: the colours the panels are drawn in, one set a theme
// (the page's own, of the document, are view.css's, by the same name on the root element). The
// theme is the browser's (prefers-color-scheme) until the toolbar's button picks one, which the
// page remembers.
'use strict';

// Each channel's colour for its extremes and single samples, its band (the colour at 35% on
// the page's background) and its mean (in light, the colour at 60%; in dark, halfway to white).
// The band is opaque, so columns that overlap do not darken where they meet.
const THEMES = Object.freeze({
  light: {
    channel: ['#1f5fa8', '#b5400d', '#2b7a2b'],
    band: ['#b1c7e1', '#e5bcaa', '#b5d0b5'],
    mean: ['#133965', '#6d2608', '#1a491a'],
    axis: '#000', grid: 'rgba(0, 0, 0, 0.07)', ticks: 'rgba(0, 0, 0, 0.07)',
    timed: { stroke: '#000', fill: '#f2c200' },
    fault: { gap: '#c0392b', back: '#7b3fa0' }, labelBox: '#fff',
    mark: '#c03020', current: '#1060d0', selection: 'rgba(60, 110, 220, 0.12)',
    cursor: ['#d81b60', '#00838f'], cursorText: '#fff', eventShade: 'rgba(240, 150, 0, 0.22)',
  },
  dark: {
    channel: ['#6aa7f0', '#f08a55', '#6cc46c'],
    band: ['#334a66', '#624030', '#345438'],
    mean: ['#b4d3f7', '#f7c4aa', '#b5e1b5'],
    axis: '#d8dadf', grid: 'rgba(255, 255, 255, 0.08)', ticks: 'rgba(255, 255, 255, 0.08)',
    timed: { stroke: '#eee', fill: '#f2c200' },
    fault: { gap: '#ff6b5b', back: '#c48ef0' }, labelBox: '#16181c',
    mark: '#ff6b5b', current: '#5aa0ff', selection: 'rgba(110, 160, 255, 0.18)',
    cursor: ['#ff6fa8', '#4dd0e1'], cursorText: '#111', eventShade: 'rgba(255, 190, 60, 0.2)',
  },
});

// The colours of the theme shown: changed in place, so that what holds it draws in the new one.
const colours = { name: 'light', ...THEMES.light };

const THEME_KEY = 'sampledump-view-theme';
const darkQuery = window.matchMedia('(prefers-color-scheme: dark)');

// The theme picked with the button, or null for the browser's.
function pickedTheme() {
  try {
    const name = localStorage.getItem(THEME_KEY);
    return THEMES[name] ? name : null;
  } catch (e) {
    return null; // a page whose storage is closed follows the browser
  }
}

// Shows theme `name` and draws the panels again in it.
function applyTheme(page, name) {
  Object.assign(colours, { name }, THEMES[name]);
  document.documentElement.dataset.theme = name;
  const button = $('theme');
  button.setAttribute('aria-pressed', String(name === 'dark'));
  button.title = `${name === 'dark' ? 'Light' : 'Dark'} theme (t)`;
  if (page.columns === null) return; // nothing drawn yet
  page.plots.forEach((u) => u.redraw(false));
  drawEventMarks(page);
}

// The other theme than the one shown, picked and remembered.
function toggleTheme(page) {
  const name = colours.name === 'dark' ? 'light' : 'dark';
  try {
    localStorage.setItem(THEME_KEY, name);
  } catch (e) {
    /* not remembered */
  }
  applyTheme(page, name);
}

function wireTheme(page) {
  applyTheme(page, pickedTheme() || (darkQuery.matches ? 'dark' : 'light'));
  darkQuery.addEventListener('change', () => {
    if (!pickedTheme()) applyTheme(page, darkQuery.matches ? 'dark' : 'light');
  });
  $('theme').addEventListener('click', () => toggleTheme(page));
}

if (typeof module !== 'undefined') module.exports = { THEMES, colours, applyTheme, toggleTheme, wireTheme };

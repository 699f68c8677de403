#pragma once

// The frames script of the navigation policy (navegacion.cpp), in a header of its own so that
// bench/webkit_desnudo.cpp can put the very same script into a bare window beside the program.

namespace tirk::gtk {

// WebKitGTK asks for every frame's navigations and does not say which frame is navigating, and
// the program's filter is meant for the top frame only: an iframe of another site is not
// "leaving the window". Our world in the top document tells the frames' navigations apart, as
// far as that document sees them: one aimed at a frame by a link or form it sent, an iframe's
// own address, and a frame that navigates itself (it sends its own origin as the referrer). The
// rest is the top frame's. One that is taken for a frame's and turns out to be the top frame's
// is still judged at its response. The engine's own pages (about:) are not asked about: the
// script would have to watch every change of the page to count srcdoc frames, which costs a page
// that inserts nodes all the time, and a page could still fake the count; they go on, and one
// that reaches the top is undone as it commits or greets (volver_a_la_aceptada).
inline constexpr const char* kMundoMarcos = "armazon-marcos";
inline constexpr const char* kScriptMarcos = R"JS((() => {
  let ultimo = null;
  const base = () => document.querySelector('base[target]')?.target;
  const arriba = (t) => !t || ['_self', '_top', '_parent'].includes(t.toLowerCase());
  const sin_busqueda = (u) => String(u).split(/[?#]/)[0];
  addEventListener('click', (e) => {
    const t = e.composedPath()[0];
    const a = t instanceof Element ? t.closest('a[href], area[href]') : null;
    if (a && typeof a.href === 'string') ultimo = {url: a.href, arriba: arriba(a.target || base())};
  }, true);
  addEventListener('submit', (e) => {
    const f = e.target;
    ultimo = {url: sin_busqueda(f.action), formulario: true,
              arriba: arriba(e.submitter?.formTarget || f.target || base())};
  }, true);
  globalThis.es_de_un_marco = (url, referente) => {
    const u = ultimo;
    ultimo = null;
    if (u && u.url === (u.formulario ? sin_busqueda(url) : url)) return !u.arriba;
    let desde = null;
    try { desde = new URL(referente).origin; } catch (_) {}
    const marcos = [];
    const recorrer = (d) => {
      for (const m of d.querySelectorAll('iframe, frame')) {
        marcos.push(m.src);
        try { if (m.contentDocument) recorrer(m.contentDocument); } catch (_) {}
      }
    };
    recorrer(document);
    return marcos.some((s) => {
      if (s === url) return true;
      try {
        const o = new URL(s).origin;
        return o === desde && o !== location.origin;
      } catch (_) { return false; }
    });
  };
})();)JS";

}  // namespace tirk::gtk

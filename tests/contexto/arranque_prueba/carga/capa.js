// capa
window.__y = "ñ";

// estado
"use strict";
window.__x = 1;

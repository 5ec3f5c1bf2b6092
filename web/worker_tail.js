
// Loaded by a page's <script>, the function above is global already; run
// as a module (parvolane.mjs imports this file) or by Node as CommonJS it
// is not, and this makes it so.
globalThis.parvolaneWorkerMain = parvolaneWorkerMain;

// The page starts the worker from this function's text, without a file of
// its own (file:// pages may load no worker script):
//   new Worker(URL.createObjectURL(new Blob(['(' + parvolaneWorkerMain.toString() + ')()'])))
// eslint-disable-next-line no-unused-vars
function parvolaneWorkerMain() {
'use strict';

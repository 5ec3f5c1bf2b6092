// The page runs the library twice from this function's text, without a
// file of its own (file:// pages may load no worker script): in a worker,
//   new Worker(URL.createObjectURL(new Blob(['(' + parvolaneWorkerMain.toString() + ')(false)'])))
// and on its own thread for the fields' conversions, which must answer at
// once: parvolaneWorkerMain(true) is a Promise of the calls of web/api.js.
// eslint-disable-next-line no-unused-vars
function parvolaneWorkerMain(mainThread) {

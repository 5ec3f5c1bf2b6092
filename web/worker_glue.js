// The worker's side: each message {id, op, request} runs the call of that
// name and is answered {id, ok, answer} or {id, error: {kind, message}}. A
// figure's request is {kind, request}; parseDecimal's and parseCount's
// {text, mark}, formatDecimal's {value, mark}, formatInteger's {value}.
// Messages that arrive before the module is ready wait for it.
const parvolaneReady = createParvolane().then(parvolaneApi);
const parvolaneCalls = {
  search: (api, r) => api.search(r),
  rules: (api, r) => api.rules(r),
  apply: (api, r) => api.apply(r),
  version: (api) => api.version(),
  figure: (api, r) => api.figure(r.kind, r.request),
  windowSearch: (api, r) => api.windowSearch(r),
  parseDecimal: (api, r) => api.parseDecimal(r.text, r.mark),
  parseCount: (api, r) => api.parseCount(r.text, r.mark),
  formatDecimal: (api, r) => api.formatDecimal(r.value, r.mark),
  formatInteger: (api, r) => api.formatInteger(r.value),
  resultsHeader: (api) => api.resultsHeader(),
};
self.onmessage = (event) => {
  const { id, op, request } = event.data || {};
  parvolaneReady.then((api) => {
    const call = parvolaneCalls[op];
    if (!call) {
      self.postMessage({ id, error: { kind: 'usage', message: 'unknown operation ' + JSON.stringify(op) } });
      return;
    }
    let answer;
    try {
      answer = call(api, request === undefined ? {} : request);
    } catch (e) {
      self.postMessage({ id, error: { kind: e.kind || 'internal', message: String(e.message) } });
      return;
    }
    self.postMessage({ id, ok: true, answer });
  });
};
}

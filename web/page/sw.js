// The site's service worker, registered only by a page that needs it
// (isolation.js): a browser without JSPI runs programs in a worker that
// blocks on a SharedArrayBuffer, which needs a cross-origin isolated page,
// and a static host that sends no COOP and COEP headers gets them from
// here, for the site's pages and the workers they start. Everything else
// goes to the network as it would without it.

const ISOLATION = {
    'Cross-Origin-Opener-Policy': 'same-origin',
    'Cross-Origin-Embedder-Policy': 'require-corp',
    'Cross-Origin-Resource-Policy': 'same-origin',
};

self.addEventListener('install', (event) => {
    self.skipWaiting();
    // Where the browser can route requests itself, no other request wakes
    // this worker.
    if (event.addRoutes) {
        event.waitUntil(event.addRoutes([
            { condition: { or: [{ requestMode: 'navigate' }, { requestDestination: 'worker' }] }, source: 'fetch-event' },
            { condition: { requestMethod: 'GET' }, source: 'network' },
        ]).catch(() => {}));
    }
});

self.addEventListener('activate', (event) => event.waitUntil((async () => {
    await self.registration.navigationPreload?.enable();
    await self.clients.claim();
})()));

self.addEventListener('fetch', (event) => {
    const { request } = event;
    if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin)
        return;
    if (request.mode === 'navigate')
        event.respondWith(Promise.resolve(event.preloadResponse).then((preloaded) => preloaded || fetch(request)).then(isolated));
    else if (request.destination === 'worker')
        event.respondWith(fetch(request).then(isolated));
});

function isolated(response) {
    if (response.type === 'opaque' || response.type === 'opaqueredirect' || response.status === 0)
        return response;
    const headers = new Headers(response.headers);
    for (const [header, value] of Object.entries(ISOLATION))
        headers.set(header, value);
    return new Response(response.body, { status: response.status, statusText: response.statusText, headers });
}

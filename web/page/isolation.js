// A page that a browser without JSPI can run only when it is cross-origin
// isolated, on a host that sends no COOP and COEP headers: the site's
// service worker (sw.js) sends them for the site's pages and workers, from
// the page's next load on. Registered only here, so that every other visit
// goes to the network as it is.

const SERVICE_WORKER = new URL('../sw.js', import.meta.url);
// Set before the one reload, so that a page the service worker could not
// isolate is not loaded again and again.
const RELOADED = 'programas-isolation-reload';
// A browser that keeps service workers from starting never says so.
const WAIT_MS = 3000;

// True when the page is about to be loaded again, isolated; false when the
// browser offers no way (no service worker, or it did not help).
export async function isolate() {
    if (!('serviceWorker' in navigator) || !window.isSecureContext)
        return false;
    try {
        if (sessionStorage.getItem(RELOADED)) {
            sessionStorage.removeItem(RELOADED);
            return false;
        }
        const controlled = new Promise((resolve) => {
            if (navigator.serviceWorker.controller)
                resolve();
            navigator.serviceWorker.addEventListener('controllerchange', resolve, { once: true });
        });
        navigator.serviceWorker.register(SERVICE_WORKER).catch(() => {});
        await Promise.race([controlled, new Promise((resolve, reject) => {
            setTimeout(() => reject(new Error('no service worker took control')), WAIT_MS);
        })]);
    } catch {
        return false;
    }
    sessionStorage.setItem(RELOADED, '1');
    location.reload();
    return true;
}

// The page runs: a later page that cannot may try the reload again.
export function settled() {
    try {
        sessionStorage.removeItem(RELOADED);
    } catch {
        // no storage: no reload was tried either
    }
}

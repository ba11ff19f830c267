// The language a page of the site speaks, and an entry of the words'
// catalogue cut at the elements it holds. No DOM here: the site's builder
// (build-site.mjs) writes the pages' first words with it too.

// The languages of the site's catalogues, the course's first: it is taught
// in Brazil, so a browser that prefers neither reads Portuguese.
export const PAGE_LOCALES = Object.freeze(['pt-BR', 'en']);
export const COURSE_LOCALE = 'pt-BR';
// The student's choice, one for the whole site.
export const LOCALE_KEY = 'programas:page-language';

// The first of the browser's preferred languages (navigator.languages)
// that the site speaks: any Portuguese (pt, pt-PT, pt-BR) reads the
// Brazilian one, any English reads English.
export function preferredLocale(languages) {
    for (const tag of languages ?? []) {
        const primary = String(tag).toLowerCase().split('-')[0];
        if (primary === 'pt')
            return 'pt-BR';
        if (primary === 'en')
            return 'en';
    }
    return COURSE_LOCALE;
}

// A sentence can hold elements (a button's name in bold, a link): each is a
// placeholder of the entry, a slot. Gives the entry's text in pieces,
// strings and { slot: name }, in order. entry: a function of words.js.
const SLOT = '\u0001';
export function pieces(entry, parameters, slots) {
    const marked = Object.fromEntries(slots.map((name) => [name, `${SLOT}${name}${SLOT}`]));
    return entry({ ...parameters, ...marked }).split(SLOT).map((piece, index) => (index % 2 ? { slot: piece } : piece));
}

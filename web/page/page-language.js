// The language of every page of the site: the student's choice at the
// page's switch, kept for the whole site, or else the browser's preferred
// one (locale.js). The pages are built in the course's Portuguese; each
// element whose words come from the catalogue names its entry
// (data-words, with its parameters as data-words-<name> and the elements
// it holds as data-slot children; data-label-words for an aria-label), and
// is worded again here, and an element written in each language
// (data-in-locale) shown in its own alone. Other tabs follow a choice at once (the storage
// event). Imported by every page: on its own by those without a program.

import { wordsIn } from './judgment/words.js';
import { LOCALE_KEY, PAGE_LOCALES, pieces, preferredLocale } from './locale.js';

function chosen() {
    try {
        const kept = localStorage.getItem(LOCALE_KEY);
        return PAGE_LOCALES.includes(kept) ? kept : null;
    } catch {
        return null;
    }
}

let locale = chosen() ?? preferredLocale(navigator.languages);
const listeners = [];

export const pageLocale = () => locale;
export const pageWords = () => wordsIn(locale);
// callback(locale), after the page's own words have changed.
export function onLanguageChange(callback) {
    listeners.push(callback);
}

const PARAMETER = 'data-words-';
const parametersOf = (element) => Object.fromEntries([...element.attributes]
    .filter(({ name }) => name.startsWith(PARAMETER)).map(({ name, value }) => [name.slice(PARAMETER.length), value]));

function worded(element, words) {
    const slots = new Map([...element.children].filter((child) => child.dataset.slot !== undefined)
        .map((child) => [child.dataset.slot, child]));
    const entry = words[element.dataset.words];
    element.replaceChildren(...pieces(entry, parametersOf(element), [...slots.keys()])
        .map((piece) => (typeof piece === 'string' ? piece : slots.get(piece.slot))));
}

// The names of the languages, each in its own.
const LANGUAGE_NAMES = { 'pt-BR': 'pagePortuguese', en: 'pageEnglish' };

// A program's notes: those in the page's language shown, the others behind
// their summary; the page's title is that of the notes shown.
function notesIn(wanted) {
    const shown = document.querySelector('.about div.notes');
    const other = document.querySelector('.about details.notes');
    if (!shown || !other || shown.lang === wanted)
        return;
    const summary = other.querySelector('summary');
    const shownBody = [...shown.childNodes];
    const otherBody = [...other.childNodes].filter((node) => node !== summary);
    const [shownLang, shownTitle] = [shown.lang, shown.dataset.title];
    shown.replaceChildren(...otherBody);
    other.replaceChildren(summary, ...shownBody);
    [shown.lang, shown.dataset.title, other.lang, other.dataset.title] = [other.lang, other.dataset.title, shownLang, shownTitle];
    summary.lang = other.lang;
    summary.textContent = wordsIn(other.lang)[LANGUAGE_NAMES[other.lang]]();
    document.title = shown.dataset.title;
    document.querySelector('main h1').textContent = shown.dataset.title;
}

function speak(wanted) {
    locale = wanted;
    const words = wordsIn(locale);
    document.documentElement.lang = locale;
    // Once worded: the page for an unknown name loads this late, as it must
    // find the site's root first.
    document.documentElement.dataset.pageLanguage = locale;
    for (const element of document.querySelectorAll('[data-words]'))
        worded(element, words);
    for (const element of document.querySelectorAll('[data-label-words]'))
        element.setAttribute('aria-label', words[element.dataset.labelWords]());
    for (const element of document.querySelectorAll('[data-in-locale]'))
        element.hidden = element.dataset.inLocale !== locale;
    notesIn(locale);
    const select = document.getElementById('page-language');
    if (select)
        select.value = locale;
    for (const callback of listeners)
        callback(locale);
}

speak(locale);

const select = document.getElementById('page-language');
if (select) {
    select.addEventListener('change', () => {
        try {
            localStorage.setItem(LOCALE_KEY, select.value);
        } catch {
            // a browser that keeps nothing: the choice lasts as long as the page
        }
        speak(select.value);
    });
    select.disabled = false;
}

window.addEventListener('storage', (event) => {
    if (event.key === LOCALE_KEY && event.storageArea === localStorage)
        speak(chosen() ?? preferredLocale(navigator.languages));
});

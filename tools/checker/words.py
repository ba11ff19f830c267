"""./check's words for people: the catalogues of tools/judgment/words/, one
per language, which the judgment (words.js) reads too, and the language a
run speaks.

An entry is a text with {placeholders}, or plural forms {"count":
"<parameter>", "one": ..., "other": ...} chosen by that parameter (one for
exactly 1; a list counts its items); a parameter given as a list is written
as its items joined by ", ". words.js formats them the same way.

The language follows the environment as gettext's programs do: LC_ALL,
else LC_MESSAGES, else LANG names the locale; where it is C or POSIX (or
none is set) the words are English; else LANGUAGE, where set, is a
colon-separated list of languages in order of preference, and the first
with a catalogue speaks (English where none has one); else the locale
itself. pt, pt_BR, pt_PT (any encoding or modifier) speak Brazilian
Portuguese, en* English, any other language English.
./check --lang overrides all of them."""

import json
import os
import re

FOLDER = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), 'judgment', 'words')
DEFAULT = 'en'
LOCALES = ('en', 'pt-BR')
# What --lang takes, and the catalogue each names.
GIVEN = {'en': 'en', 'pt': 'pt-BR', 'pt-BR': 'pt-BR'}
PLACEHOLDER = re.compile(r'\{([A-Za-z_][A-Za-z0-9_]*)\}')
_catalogues = {}
_locale = [DEFAULT]


def catalogue(locale):
    """The entries of one language, as its file holds them."""
    if locale not in _catalogues:
        with open(os.path.join(FOLDER, locale + '.json'), encoding='utf-8') as file:
            _catalogues[locale] = json.load(file)
    return _catalogues[locale]


def _written(value):
    return ', '.join(map(str, value)) if isinstance(value, (list, tuple)) else str(value)


def format_entry(entry, parameters):
    text = entry
    if isinstance(entry, dict):
        count = parameters[entry['count']]
        text = entry['one'] if (len(count) if isinstance(count, (list, tuple)) else count) == 1 else entry['other']
    return PLACEHOLDER.sub(lambda found: _written(parameters[found.group(1)]), text)


def say(entry, locale=None, /, **parameters):
    """One entry in the run's language (or in locale), with its parameters."""
    return format_entry(catalogue(locale or _locale[0])[entry], parameters)


def use(locale):
    """The language of this run's words from here on."""
    _locale[0] = locale


def current():
    return _locale[0]


def _language_of(name):
    """The catalogue a language or locale name (pt_BR.UTF-8, en_GB@euro,
    pt) speaks, or None."""
    language = re.split(r'[_.@-]', name.strip(), maxsplit=1)[0].lower()
    return {'pt': 'pt-BR', 'en': 'en'}.get(language)


def _is_c_locale(name):
    return name in ('C', 'POSIX') or name.startswith('C.')


def chosen(environment, given=None):
    """The catalogue a run speaks: --lang's (given), else the environment's."""
    if given:
        return GIVEN[given]
    locale = next((environment[name] for name in ('LC_ALL', 'LC_MESSAGES', 'LANG') if environment.get(name)), 'C')
    if _is_c_locale(locale):
        return DEFAULT
    preferred = [name for name in environment.get('LANGUAGE', '').split(':') if name] or [locale]
    return next(filter(None, map(_language_of, preferred)), DEFAULT)

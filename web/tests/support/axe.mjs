// axe-core (from npm, pinned) in a page: its serious and critical
// violations of the WCAG 2 A and AA rules and of best practice.

import path from 'node:path';
import { web } from './site.mjs';

const AXE = path.join(web, 'node_modules/axe-core/axe.min.js');

// One text per violation: its rule, its impact and where it is.
export async function seriousViolations(page) {
    await page.addScriptTag({ path: AXE });
    const violations = await page.evaluate(async () => {
        const result = await window.axe.run(document, { runOnly: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'best-practice'] });
        return result.violations.map(({ id, impact, help, nodes }) => ({ id, impact, help, where: nodes.map((n) => n.html.slice(0, 120)) }));
    });
    return violations.filter(({ impact }) => impact === 'serious' || impact === 'critical')
        .map(({ id, impact, help, where }) => `${id} (${impact}): ${help}\n      ${where.join('\n      ')}`);
}

// The page's message catalogues: every one has every key of the English one, with the same
// placeholders, and says which way it is written.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

const folder = join(dirname(fileURLToPath(import.meta.url)), '..', 'locales');
const read = (file) => JSON.parse(readFileSync(join(folder, file), 'utf8'));
const english = read('en.json');
const placeholders = (text) => [...new Set(text.match(/\{\w+\}/g) || [])].sort();

test('every catalogue has every key, the same placeholders and a direction; one is right to left', () => {
  const files = readdirSync(folder).filter((f) => f.endsWith('.json'));
  assert.ok(files.length >= 3, files.join(' '));
  const directions = [];
  for (const file of files) {
    const catalogue = read(file);
    assert.deepEqual(Object.keys(catalogue).sort(), Object.keys(english).sort(), file);
    for (const [key, text] of Object.entries(english)) {
      assert.equal(typeof catalogue[key], 'string', `${file} ${key}`);
      assert.deepEqual(placeholders(catalogue[key]), placeholders(text), `${file} ${key}`);
    }
    assert.match(catalogue['language.dir'], /^(ltr|rtl)$/, file);
    directions.push(catalogue['language.dir']);
  }
  assert.ok(directions.includes('rtl'));
});

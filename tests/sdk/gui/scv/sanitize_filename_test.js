// The screenshot-name sanitiser of the scene viewer ("sanitize-filename.js",
// a QML script library) against the npm package sanitize-filename, both run
// under node. Names with trailing dots or blanks and names longer than 255
// bytes stay out: the package also trims and truncates those, our rule does not.
// argv: the script under test, the folder whose node_modules holds the package.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');

const [script, peers] = process.argv.slice(2);
const reference = require(path.join(peers, 'node_modules', 'sanitize-filename'));
// The QML library marker is no JavaScript; the rest is plain functions.
const source = fs.readFileSync(script, 'utf8').replace(/^\.pragma library\s*$/m, '');
const ours = new Function(source + '\nreturn sanitize;')();

const names = [
    'CON', 'con', 'Con.txt', 'lpt9.txt', 'LPT9', 'lpt0', 'com0', 'COM9.tar.gz', 'aux.x', 'nul', 'prn.log',
    'com10', 'lpt', 'conx', 'xcon', 'console',
    '..', '.', '...', '.hidden', 'a..b',
    'a/b', 'a?b', '<x>', 'back\\slash', 'c:d', 'st*r', 'p|pe', 'q"uote', '/?<>\\:*|"',
    '\u0000nul', 'tab\there', 'line\nbreak', '\u001f', 'del\u007f', '\u0080x', 'x\u009f', '\u00a0nbsp',
    'cam-0', 'g-1', 'playback=true', '?playback=true', '?name=nameless&playback=true', 'grabber 2',
    'ünïcødé', '日本語', '', 'a<CON>b', '<CON>', 'CON?',
];

test('the scene viewer sanitiser agrees with sanitize-filename', () => {
    for (const name of names) {
        assert.ok((/^\.+$/.test(name) || !/[. ]$/.test(name)) && Buffer.byteLength(name) <= 255, 'table name out of scope: ' + name);
        assert.strictEqual(ours(name, ''), reference(name, { replacement: '' }), JSON.stringify(name));
    }
});

test('reserved and dot-only names and forbidden signs leave nothing', () => {
    for (const name of ['CON', 'lpt9.txt', '..', '/?<>\\:*|"', '\u0001\u0002'])
        assert.strictEqual(ours(name, ''), '', JSON.stringify(name));
    assert.strictEqual(ours('?playback=true', ''), 'playback=true');
});

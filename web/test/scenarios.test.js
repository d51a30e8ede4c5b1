// Every host scenario of tests/host/scenarios.c, run on the WebAssembly
// library (the same source built with Emscripten, under node) and on the
// native one: the recorded result codes and PCM codes must be the same
// bytes, scenario by scenario, with no tolerance at all.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { need, scratch } from './support.js';

function run(program, args, dir) {
  mkdirSync(dir, { recursive: true });
  execFileSync(program, [...args, 'run', join(dir, 'work'), join(dir, 'codes')],
    { stdio: ['ignore', 'ignore', 'inherit'] });
  return join(dir, 'codes');
}

test('the WebAssembly build renders every host scenario with the native build\'s codes', { timeout: 120000 }, () => {
  const native = need('ASWF_NATIVE_SCENARIOS');
  const wasmCodes = run(process.execPath, [need('ASWF_WASM_SCENARIOS')], join(scratch, 'wasm'));
  const nativeCodes = run(native, [], join(scratch, 'native'));
  // The native driver's table: values and the largest difference per scenario.
  const table = execFileSync(native, ['compare', nativeCodes, wasmCodes], { encoding: 'utf8' });
  process.stdout.write(table);
  const names = readdirSync(nativeCodes).filter((name) => name.endsWith('.codes')).sort();
  assert.ok(names.length >= 13, `scenarios recorded: ${names.join(', ')}`);
  assert.deepEqual(readdirSync(wasmCodes).sort(), readdirSync(nativeCodes).sort());
  for (const name of names) {
    const a = readFileSync(join(nativeCodes, name));
    const b = readFileSync(join(wasmCodes, name));
    assert.ok(a.length > 8 && a.equals(b), `${name}: the two runs differ`);
  }
});

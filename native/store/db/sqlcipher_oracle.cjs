// Reference side of the SQLCipher 4 format tests: SQLite3 Multiple Ciphers,
// driven only through its JavaScript API.
//
//   node sqlcipher_oracle.cjs <oracles dir> write <file> <rows>
//   node sqlcipher_oracle.cjs <oracles dir> verify <file> <rows>
//   node sqlcipher_oracle.cjs <oracles dir> count <file>
//
// The 64 hexadecimal digits of the raw key come in the environment variable
// JB_TEST_DB_KEY. "write" creates table t with rows 1..rows; "verify" checks
// that t holds exactly those rows and that the file passes integrity_check;
// "count" prints the number of rows of t after integrity_check. Any failure
// exits with status 1 and a message on stderr.
'use strict';
const path = require('path');

const [oracles, command, file, rowsText] = process.argv.slice(2);
const Database = require(path.join(oracles, 'node_modules', 'better-sqlite3-multiple-ciphers'));
const keyHex = process.env.JB_TEST_DB_KEY || '';
if (!/^[0-9a-f]{64}$/.test(keyHex)) fail('JB_TEST_DB_KEY must hold 64 lower-case hexadecimal digits');

function fail(message) {
  process.stderr.write(message + '\n');
  process.exit(1);
}

// Row i of the test table; the C++ tests build the same rows (test_rows.h).
function expectedRow(i) {
  const label = `row ${i} MARKER-${i} ` + '\u00fc'.repeat(i % 7) + 'x'.repeat((i * 37) % 3000);
  const data = Buffer.alloc(i % 300);
  for (let j = 0; j < data.length; j++) data[j] = (i * (j + 1)) & 0xff;
  return { id: i, label, amount: i * 0.5 + 0.25, big: i * 1000003, data, missing: null };
}

function open(name) {
  const db = new Database(name);
  db.pragma("cipher = 'sqlcipher'");
  db.pragma('legacy = 4');
  db.pragma(`key = "x'${keyHex}'"`);
  return db;
}

function checkIntegrity(db) {
  const result = db.pragma('integrity_check', { simple: true });
  if (result !== 'ok') fail(`integrity_check: ${result}`);
}

try {
  if (command === 'write') {
    const rows = Number(rowsText);
    const db = open(file);
    db.exec('CREATE TABLE t (id INTEGER PRIMARY KEY, label TEXT, amount REAL, big INTEGER, data BLOB, missing)');
    const insert = db.prepare('INSERT INTO t VALUES (?, ?, ?, ?, ?, ?)');
    db.transaction(() => {
      for (let i = 1; i <= rows; i++) {
        const r = expectedRow(i);
        insert.run(r.id, r.label, r.amount, r.big, r.data, r.missing);
      }
    })();
    db.close();
  } else if (command === 'verify') {
    const rows = Number(rowsText);
    const db = open(file);
    checkIntegrity(db);
    let seen = 0;
    for (const row of db.prepare('SELECT id, label, amount, big, data, missing FROM t ORDER BY id').iterate()) {
      seen++;
      const want = expectedRow(seen);
      const same = row.id === want.id && row.label === want.label && row.amount === want.amount &&
        row.big === want.big && Buffer.isBuffer(row.data) && row.data.equals(want.data) && row.missing === null;
      if (!same) fail(`row ${seen} differs: ${JSON.stringify(row).slice(0, 200)}`);
    }
    if (seen !== rows) fail(`expected ${rows} rows, found ${seen}`);
    db.close();
    process.stdout.write(`ok ${seen}\n`);
  } else if (command === 'count') {
    const db = open(file);
    checkIntegrity(db);
    process.stdout.write(`${db.prepare('SELECT count(*) AS n FROM t').get().n}\n`);
    db.close();
  } else {
    fail(`unknown command ${command}`);
  }
} catch (error) {
  fail(`${command} failed: ${error.message}`);
}

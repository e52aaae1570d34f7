// Reference values for the account tests, computed with @scure/bip39 and
// @noble/hashes (independent of the native code) and node's Ed25519.
// Usage: node account_oracle.mjs <oracles dir> <request.json>; prints JSON.
import { readFileSync } from 'node:fs';
import { createPrivateKey, createPublicKey, sign } from 'node:crypto';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const [oracles, requestFile] = process.argv.slice(2);
const load = (path) => import(pathToFileURL(join(oracles, 'node_modules', path)).href);
const bip39 = await load('@scure/bip39/index.js');
const { wordlist } = await load('@scure/bip39/wordlists/english.js');
const { hmac } = await load('@noble/hashes/hmac.js');
const { hkdf } = await load('@noble/hashes/hkdf.js');
const { sha256, sha512 } = await load('@noble/hashes/sha2.js');

const hex = (bytes) => Buffer.from(bytes).toString('hex');
const utf8 = (text) => new TextEncoder().encode(text);

function slip21(seed, path) {
  let node = hmac(sha512, utf8('Symmetric key seed'), seed);
  for (const label of path) node = hmac(sha512, node.slice(0, 32), new Uint8Array([0, ...utf8(String(label))]));
  return node.slice(32);
}

function owner(seed) {
  return {
    id: Buffer.from(slip21(seed, ['Store', 'OwnerIdBytes']).slice(0, 16)).toString('base64url'),
    encryptionKey: hex(slip21(seed, ['Store', 'OwnerEncryptionKey'])),
    writeKey: hex(slip21(seed, ['Store', 'OwnerWriteKey']).slice(0, 16)),
  };
}

const request = JSON.parse(readFileSync(requestFile, 'utf8'));
const reply = {};
if (request.bip39) {
  reply.bip39 = request.bip39.entropies.map((entropy) => {
    const phrase = bip39.entropyToMnemonic(Buffer.from(entropy, 'hex'), wordlist);
    return {
      phrase,
      seed: hex(bip39.mnemonicToSeedSync(phrase)),
      seedWithPassphrase: hex(bip39.mnemonicToSeedSync(phrase, request.bip39.passphrase)),
    };
  });
}
if (request.owner) {
  const secret = bip39.mnemonicToEntropy(request.owner.phrase, wordlist);
  const account = owner(secret);
  reply.owner = {
    account,
    shards: request.owner.paths.map((path) => owner(slip21(Buffer.from(account.encryptionKey, 'hex'), path))),
  };
}
if (request.serviceKey) {
  const { phrase, salt, ownerId, timestamp } = request.serviceKey;
  const privateKey = hkdf(sha256, bip39.mnemonicToSeedSync(phrase), utf8(salt), utf8('ed25519'), 32);
  const pkcs8 = Buffer.concat([Buffer.from('302e020100300506032b657004220420', 'hex'), Buffer.from(privateKey)]);
  const key = createPrivateKey({ key: pkcs8, format: 'der', type: 'pkcs8' });
  const publicKey = Buffer.from(createPublicKey(key).export({ format: 'jwk' }).x, 'base64url');
  reply.serviceKey = {
    publicKey: publicKey.toString('base64'),
    signature: sign(null, Buffer.from(`${ownerId}:${timestamp}`), key).toString('base64'),
  };
}
process.stdout.write(JSON.stringify(reply));

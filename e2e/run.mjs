// Placeholder replaced by the end-to-end runner.
console.log('e2e: 0 passed');

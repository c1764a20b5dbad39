// The test page of the shell (used when the real interface is not built):
// records every "oauth://completed" event so tests can read them.
window.testEvents = [];
window.__VELMAR__.listen('oauth://completed', (payload) => window.testEvents.push(payload));
document.getElementById('status').textContent = 'ready';

// Which service and key each tool's configuration file points at, as the
// overview shows it under the tool's status line. The native side reads the
// files and answers with a fingerprint of the key it found (the SHA-256 of
// the key); the page matches it against the fingerprints of the keys it
// already holds, so no secret travels for this.

import { isInactive, keyName, keySecret, type KeyRecord } from './keys';
import { sha256Hex } from './sha256';
import { isObject } from './answers';
import type { ToolConfigState } from '../generated/commands';
import { t } from '../i18n';

/**
 * The account's keys by the fingerprint of their secret. Where two keys share
 * a secret, an enabled one names it.
 */
export function keyFingerprints(keys: unknown[]): Map<string, KeyRecord> {
  const byFingerprint = new Map<string, KeyRecord>();
  for (const key of keys) {
    if (!isObject(key)) continue;
    const secret = keySecret(key);
    if (secret === '') continue;
    const fingerprint = sha256Hex(secret);
    const known = byFingerprint.get(fingerprint);
    if (!known || (isInactive(known) && !isInactive(key))) byFingerprint.set(fingerprint, key);
  }
  return byFingerprint;
}

/**
 * The line under a configurable tool's status line; empty when there is
 * nothing to say. `keysComplete` tells whether the fingerprints cover every
 * key of the account: only then can a key be called missing from it.
 */
export function configStateLine(
  state: ToolConfigState | undefined,
  fingerprints: Map<string, KeyRecord>,
  keysComplete: boolean,
): string {
  const texts = t().configState;
  switch (state?.state) {
    case 'connected': {
      // Members this app wrote have been changed since (by the user, the
      // tool or another program).
      const connected = state.changedOutside ? texts.connectedChanged : texts.connected;
      // The fingerprint is hexadecimal in either case.
      const key = state.keyFingerprint
        ? fingerprints.get(state.keyFingerprint.toLowerCase())
        : undefined;
      if (key) return texts.withKey(connected, isInactive(key) ? texts.inactiveKey : keyName(key));
      return keysComplete ? texts.withKey(connected, texts.keyNotInAccount) : connected;
    }
    case 'other':
      return texts.other;
    case 'unreadable':
      return texts.unreadable;
    default:
      return '';
  }
}

import { expect, it } from 'vitest';
import { GATEWAY_ORIGIN } from '../../src/config';

it('the gateway origin comes from the build setting, with the native default', () => {
  expect(GATEWAY_ORIGIN).toBe(process.env.VELMAR_GATEWAY_ORIGIN || 'https://api.velmar.ai');
});

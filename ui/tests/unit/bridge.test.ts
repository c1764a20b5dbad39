import { describe, expect, it } from 'vitest';
import { errorText } from '../../src/bridge';

describe('errorText', () => {
  it.each([
    ['an error object gives its message', new Error('读取会话失败：boom'), '读取会话失败：boom'],
    ['a plain string stays as it is', '登录状态不可用', '登录状态不可用'],
    ['a number becomes text', 42, '42'],
    ['null becomes text', null, 'null'],
  ])('%s', (_case, failure, expected) => {
    expect(errorText(failure)).toBe(expected);
  });
});

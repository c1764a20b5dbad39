import { describe, expect, it } from 'vitest';
import { formatCount, formatUsd, showOrNoData } from '../../src/domain/formats';

describe('formatting', () => {
  it.each([
    [1234.5, 'US$1,234.50'],
    [5, 'US$5.00'],
    [0, 'US$0.00'],
    [12.3, 'US$12.30'],
    [1234567.891, 'US$1,234,567.89'],
  ])('formatUsd(%s) = %s', (value, expected) => {
    expect(formatUsd(value)).toBe(expected);
  });

  it.each([
    [12345, '12,345'],
    [0, '0'],
    [999, '999'],
  ])('formatCount(%s) = %s', (value, expected) => {
    expect(formatCount(value)).toBe(expected);
  });

  it('showOrNoData shows absent values as 暂无数据 and present ones formatted', () => {
    expect(showOrNoData(undefined, formatUsd)).toBe('暂无数据');
    expect(showOrNoData(0, formatUsd)).toBe('US$0.00');
  });
});

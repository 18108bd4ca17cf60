import { describe, expect, it } from 'vitest';
import { passwordScore, strengthLabel } from './password';

describe('password strength', () => {
  it.each([
    ['', 0, 'Weak'],
    ['abcdefgh', 1, 'Weak'],
    ['abcdefghijkl', 2, 'Weak'],
    ['Abcdefghijkl', 3, 'Good'],
    ['Abcdefghijk1', 4, 'Good'],
    ['Abcdefghij1!', 5, 'Strong'],
    ['Ab1!', 3, 'Good'],
  ])('scores %j as %i (%s)', (password, score, label) => {
    expect(passwordScore(password)).toBe(score);
    expect(strengthLabel(passwordScore(password))).toBe(label);
  });
});

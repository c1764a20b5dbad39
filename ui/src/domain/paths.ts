// Paths as the dialogs show them: below the home folder as "~/…". The page
// is not told the home folder; it learns it from a path the native side
// gives for a tool's configuration file, whose place below home the
// catalogue knows ("~/.codex/config.toml").

import { configTarget } from './catalogue';

/** The home folder `path` lies in, when it is the tool's configuration file; else null. */
export function homeOf(toolId: string, path: string): string | null {
  const target = configTarget(toolId);
  if (!target.startsWith('~/')) return null;
  const below = target.slice(1);
  if (!path.endsWith(below) || path.length === below.length) return null;
  const home = path.slice(0, path.length - below.length);
  return home.startsWith('/') ? home : null;
}

/**
 * The text with each path below `home` written from "~/": a path begins the
 * text or follows a blank or a separator of a list or a message.
 */
export function withHomeShort(text: string, home: string | null): string {
  if (home === null) return text;
  const escaped = home.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  // Blanks, colons, commas, the enumeration comma, parentheses and quotes,
  // plain and full-width.
  const before = '[\\s:\\uff1a,\\uff0c\\u3001(\\uff08\\u201c"\']';
  return text.replace(new RegExp(`(^|${before})${escaped}/`, 'g'), '$1~/');
}

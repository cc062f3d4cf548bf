export type DbOpenErrorKind = 'newer' | 'failed';

/**
 * The migration step refuses a journal whose history names a migration this
 * build does not know: that journal was last opened by a newer version.
 */
export function classifyDbOpenError(message: string): DbOpenErrorKind {
  return message.toLowerCase().includes('previously applied but is missing') ? 'newer' : 'failed';
}

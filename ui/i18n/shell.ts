// Texts of the shell: shared words, navigation, errors, pairs, support and settings frame.
export { shellEnglish as en } from './en';
export { shellIndonesian as id } from './id';

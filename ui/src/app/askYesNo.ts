/**
 * Asks a yes/no question and waits for the answer. In the desktop window the page's confirm is
 * the shell's question box and answers a promise; in a browser it is the browser's own box.
 */
export async function askYesNo(question: string): Promise<boolean> {
  const answer = window.confirm(question) as boolean | Promise<boolean>;
  return (await answer) === true;
}

// Saved in Latin-1 by an editor that was not told otherwise.
const greeting = "café";
async function authenticate() {
  return { token: greeting };
}

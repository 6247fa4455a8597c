// Never answers: only a limit of its runtime or its caller ends it.
async function authenticate() {
  for (;;) {}
}

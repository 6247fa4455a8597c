// A credential with short members beside its token: a count, a flag, a
// region and a short refresh token, and a longer note.
async function authenticate() {
  return {
    token: "tok-short-9c1",
    n: 2,
    ok: true,
    region: "eu",
    refresh_token: "rt9q",
    note: "long-enough-note",
    expiresIn: 600,
  };
}

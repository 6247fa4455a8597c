// Signs in against the peer's echo route and hands back a token made of
// what the script was given.
async function authenticate({ env, config, secret, fetch, sender }) {
  const answer = await fetch(env.base + "/echo/sign-in", {
    method: "POST",
    headers: { "X-Client": secret("client-secret") },
    body: sender.vars.scope,
  });
  const seen = await answer.json();
  return { token: "tok-" + config.user + "-" + seen.body + "-" + answer.status, expiresIn: 600 };
}

// Runs an end-to-end test file in a network namespace of its own, so that port 5055 and the
// mock sites' port are free and nothing else on the machine can interfere. The file is
// started again inside `unshare --net` with the loopback interface up; its output goes
// straight to the test runner, which sees one ordinary test file.
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';

const MARK = 'TOVIK_E2E_NETNS';

export async function inOwnNetworkNamespace(testFileUrl, loadTests) {
  const file = fileURLToPath(testFileUrl);
  if (process.env[MARK] === file) {
    await loadTests();
    return;
  }
  const result = spawnSync('unshare', [
    '--net', '--', 'sh', '-c', 'ip link set lo up && exec "$@"', 'sh', process.execPath, ...process.execArgv, file,
  ], { stdio: 'inherit', env: { ...process.env, [MARK]: file } });
  if (result.error || result.status !== 0) {
    if (result.error) console.error(`cannot start ${file} in its own network namespace: ${result.error.message}`);
    process.exitCode = result.status || 1;
  }
}

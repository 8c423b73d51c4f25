// The cluster manifests and the CI matrix example: they pass the Kubernetes
// API schemas, the schema check refuses the mistakes it should, and they
// keep the isolation a work order's run relies on.
import { test } from "node:test";
import assert from "node:assert/strict";

const deploy = new URL("../../deploy/", import.meta.url);
const { problemOf, objectsOf } = await import(new URL("kubernetes/validate/check.mjs", deploy));

const only = (file) => {
  const objects = objectsOf(new URL(file, deploy).pathname);
  assert.equal(objects.length, 1, `${file} holds one object`);
  return objects[0];
};
const job = only("kubernetes/job.yaml");
const policy = only("kubernetes/network-policy.yaml");
const pod = job.spec.template.spec;
const worker = pod.containers[0];
const mount = (path) => worker.volumeMounts.find((m) => m.mountPath === path);
const volume = (name) => pod.volumes.find((v) => v.name === name);

test("the manifests pass the API schemas", () => {
  assert.equal(problemOf(job), null);
  assert.equal(problemOf(policy), null);
});

test("the schema check refuses broken manifests", () => {
  const cases = [
    ["an unknown field", (j) => (j.spec.bogus = 1), /unknown field \/spec\/bogus/],
    [
      "a misspelt nested field",
      (j) => {
        const m = j.spec.template.spec.containers[0].volumeMounts[0];
        m.subPathExp = m.subPathExpr;
        delete m.subPathExpr;
      },
      /unknown field .*volumeMounts\/0\/subPathExp$/,
    ],
    ["a wrong type", (j) => (j.spec.template.spec.containers[0].volumeMounts[0].readOnly = "yes"), /must be boolean/],
    ["a value outside an enum", (j) => (j.spec.completionMode = "indexed"), /allowed values/],
    ["a missing required field", (j) => delete j.spec.template.spec.containers, /required property containers/],
    ["another kind", (j) => (j.kind = "CronJob"), /no schema/],
  ];
  for (const [name, spoil, expected] of cases) {
    const broken = structuredClone(job);
    spoil(broken);
    assert.match(problemOf(broken) ?? "valid", expected, name);
  }
});

test("each index runs one order in isolation and is not retried", () => {
  const index = "$(JOB_COMPLETION_INDEX)";
  const checks = [
    ["indexed completions", job.spec.completionMode === "Indexed"],
    ["a failed order is not run again", job.spec.backoffLimitPerIndex === 0 && pod.restartPolicy === "Never"],
    ["the pod's deadline is above the worker's 135 s", pod.activeDeadlineSeconds > 135],
    ["the job entry point stores the outcome", worker.command?.[0] === "/usr/local/bin/lumivane-job"],
    ["/input/work.json is the index's own staged order, read-only",
      mount("/input/work.json")?.readOnly && mount("/input/work.json").subPathExpr === `orders/${index}/work.json`],
    ["/input/frontend is the one staged front end, read-only",
      mount("/input/frontend")?.readOnly && mount("/input/frontend").subPath === "frontend"],
    ["nothing else of the release volume is mounted at /input", mount("/input") === undefined],
    ["/output is the index's own folder", mount("/output")?.subPathExpr === `results/${index}` && !mount("/output").readOnly],
    ["/tmp in memory", volume(mount("/tmp")?.name)?.emptyDir?.medium === "Memory"],
    ["no root, in the pod and the container", pod.securityContext.runAsNonRoot && worker.securityContext.runAsNonRoot],
    ["user 65534", pod.securityContext.runAsUser === 65534],
    ["a read-only root file system", worker.securityContext.readOnlyRootFilesystem === true],
    ["every capability dropped", JSON.stringify(worker.securityContext.capabilities?.drop) === '["ALL"]'],
    ["no privilege escalation", worker.securityContext.allowPrivilegeEscalation === false],
    ["no service account token", pod.automountServiceAccountToken === false],
    ["the signing key is named as a file of a Secret mounted read-only",
      (() => {
        const named = worker.env.find((e) => e.name === "LUMIVANE_SIGN_KEY_FILE")?.value ?? "";
        const keyMount = worker.volumeMounts.find((m) => named.startsWith(`${m.mountPath}/`));
        return keyMount?.readOnly === true && volume(keyMount.name)?.secret?.secretName !== undefined;
      })()],
  ];
  for (const [name, holds] of checks) assert.ok(holds, name);
});

test("the network policy shuts the job's pods off both ways", () => {
  const labels = job.spec.template.metadata.labels;
  for (const [k, v] of Object.entries(policy.spec.podSelector.matchLabels)) assert.equal(labels[k], v, `selects ${k}`);
  assert.deepEqual([...policy.spec.policyTypes].sort(), ["Egress", "Ingress"]);
  assert.equal(policy.spec.ingress, undefined, "no ingress rule");
  assert.equal(policy.spec.egress, undefined, "no egress rule");
});

const [ci] = objectsOf(new URL("ci/release-qa-matrix.yml", deploy).pathname);
const runOf = (job) => job.steps.map((s) => s.run ?? "").join("\n");

test("the CI matrix takes every shard exactly once", () => {
  const qa = ci.jobs.qa;
  const count = Number(qa.env.SHARDS);
  assert.deepEqual(qa.strategy.matrix.shard, [...Array(count).keys()]);
  assert.equal(qa.strategy["fail-fast"], false);
  assert.match(runOf(qa), /--shard \$\{\{ matrix\.shard \}\}\/\$\{SHARDS\}/);
  assert.match(runOf(qa), /--report report-\$\{\{ matrix\.shard \}\} plan\/orders\/\*\.json/);
});

test("the CI matrix's last job gathers every shard's report into the verdict", () => {
  const gather = ci.jobs.gather;
  const names = Object.keys(ci.jobs);
  const upload = (job) => job.steps.find((s) => s.uses?.startsWith("actions/upload-artifact"));
  const download = gather.steps.find((s) => s.uses?.startsWith("actions/download-artifact"));
  const checks = [
    ["the last job", names[names.length - 1] === "gather"],
    ["after the shards", [gather.needs].flat().includes("qa")],
    // A failed shard is what the verdict must name, not a reason to skip it.
    ["even when a shard failed", gather.if === "always()"],
    ["every shard's report downloaded", download?.with?.pattern === upload(ci.jobs.qa).with.name.replace(/\$\{\{.*\}\}/, "*")],
    ["lumivane-report against the plan over the downloads",
      new RegExp(`lumivane-report --plan plan --out release-report ${download?.with?.path}$`, "m").test(runOf(gather))],
    // The gathering step's own exit status fails the workflow: nothing may swallow it.
    ["its exit status kept", !/\|\||; *true|continue-on-error/.test(runOf(gather)) &&
      gather.steps.every((s) => s["continue-on-error"] === undefined)],
    ["the release report kept even when it fails", upload(gather)?.if === "always()" && upload(gather).with.path === "release-report/"],
  ];
  for (const [name, holds] of checks) assert.ok(holds, name);
});

// Checks Kubernetes objects against the API schemas of the kubernetes-models
// package, offline. Unknown fields count as errors, as a server's strict
// field validation would: the package's validators read every field their
// schema knows, so a field that no validator read is one the API does not
// have.
//
//   node check.mjs FILE.yaml...   one line per object; exit 1 when any is refused
import { readFileSync } from "node:fs";
import { pathToFileURL } from "node:url";
import { parseAllDocuments } from "yaml";
import { Job } from "kubernetes-models/batch/v1/Job";
import { NetworkPolicy } from "kubernetes-models/networking.k8s.io/v1/NetworkPolicy";

const models = {
  "batch/v1 Job": Job,
  "networking.k8s.io/v1 NetworkPolicy": NetworkPolicy,
};

// The value seen through proxies that note the path of every field read.
function watched(value, path, read) {
  if (value === null || typeof value !== "object") return value;
  return new Proxy(value, {
    get(target, key, receiver) {
      const child = Reflect.get(target, key, receiver);
      if (typeof key !== "string" || !Object.hasOwn(target, key)) return child;
      read.add(`${path}/${key}`);
      return watched(child, `${path}/${key}`, read);
    },
  });
}

function fieldsOf(value, path, out) {
  if (value === null || typeof value !== "object") return out;
  for (const [key, child] of Object.entries(value)) {
    out.push(`${path}/${key}`);
    fieldsOf(child, `${path}/${key}`, out);
  }
  return out;
}

// Why `object` is refused, or null when it is valid.
export function problemOf(object) {
  const key = `${object?.apiVersion} ${object?.kind}`;
  const Model = models[key];
  if (!Model) return `${key}: no schema for this kind here`;
  // apiVersion and kind are matched above; the prototype's validate runs on
  // the plain object because the model's constructor copies (so reads)
  // every field.
  const read = new Set(["/apiVersion", "/kind"]);
  try {
    Model.prototype.validate.call(watched(object, "", read));
  } catch (e) {
    return e.message;
  }
  const unknown = fieldsOf(object, "", []).filter((f) => !read.has(f));
  return unknown.length > 0 ? `unknown field ${unknown[0]}` : null;
}

// The objects of a YAML file; throws when it is not YAML.
export function objectsOf(file) {
  const objects = [];
  for (const doc of parseAllDocuments(readFileSync(file, "utf8"))) {
    if (doc.errors.length > 0) throw new Error(`${file}: not YAML: ${doc.errors[0].message}`);
    const object = doc.toJS();
    if (object !== null) objects.push(object);
  }
  return objects;
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  let refused = 0;
  for (const file of process.argv.slice(2)) {
    for (const object of objectsOf(file)) {
      const problem = problemOf(object);
      console.log(`${file}: ${object.kind} ${object.metadata?.name}: ${problem ?? "valid"}`);
      if (problem) refused++;
    }
  }
  process.exit(refused === 0 ? 0 : 1);
}

// docs/book.schema.json against the strict book reading, on the reasons
// table's books and the worked example of docs/book.md (written by
// book_cases_dump, file named by BOOK_CASES): the schema accepts every book
// the strict reading accepts, and refuses every book it refuses except those
// whose only fault is a rule no schema can state; each of those is listed
// below with the rule, and the rules are exactly the numbered list of the
// document's "What the schema cannot say".
//
// The validator is Ajv (draft 2020-12), from the packages the manifest check
// already pins (deploy/kubernetes/validate).
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { createHash } from "node:crypto";
import { createRequire } from "node:module";

const source = new URL("../../", import.meta.url);
const require = createRequire(new URL("deploy/kubernetes/validate/package.json", source));
const Ajv2020 = require("ajv/dist/2020").default;

const schema = JSON.parse(readFileSync(new URL("docs/book.schema.json", source), "utf8"));
const doc = readFileSync(new URL("docs/book.md", source), "utf8");
const cases = readFileSync(process.env.BOOK_CASES, "utf8")
  .split("\n")
  .filter((l) => l !== "")
  .map((l) => JSON.parse(l));

// The rules of "What the schema cannot say", by their number there.
const TEXT = 1; // the text: UTF-8, repeated names, depth, size, trailing data
const DIGITS = 2; // numbers as plain digits, the upper limit by the digits
const EVENTS_NAME = 3; // `events` written without escapes
const INDEX = 4; // index equal to the position
const LAST = 5; // finalWin last
const AMOUNT = 6; // amount equal to payoutMultiplier

// Books the strict reading refuses and the schema accepts, by case name.
const beyondSchema = {
  "duplicate member of the book": TEXT,
  "duplicate member of an event": TEXT,
  "duplicate member deep in an event": TEXT,
  "nesting of 65 levels": TEXT,
  "id fraction, complete book": DIGITS,
  "payout exponent, complete book": DIGITS,
  "id above range, complete book": DIGITS,
  "escaped events name": EVENTS_NAME,
  "first index 1": INDEX,
  "finalWin not last": LAST,
  "amount differs": AMOUNT,
};

const validate = new Ajv2020({ strict: true, allErrors: true }).compile(schema);

// What a studio's tool would conclude: a text that is not UTF-8 JSON cannot
// even be given to the validator, so it is refused as well.
function schemaAccepts(bytes) {
  let value;
  try {
    value = JSON.parse(new TextDecoder("utf-8", { fatal: true }).decode(bytes));
  } catch {
    return false;
  }
  return validate(value);
}

test("the cases are there", () => {
  assert.ok(cases.length > 60, `${cases.length} cases`);
  const names = new Set(cases.map((c) => c.name));
  for (const name of Object.keys(beyondSchema)) assert.ok(names.has(name), `case "${name}" is in the table`);
});

test("the worked example is accepted by both", () => {
  const example = cases.find((c) => c.name === "docs/book.md example");
  assert.ok(example);
  assert.equal(example.reason, "", "the strict reading accepts the example");
  assert.ok(schemaAccepts(Buffer.from(example.base64, "base64")), JSON.stringify(validate.errors));
});

// The example's text says its digests (their first eight digits); the
// events array is the first "[" to the last "]", there being no other array
// before it.
test("the worked example's digests are the ones the document gives", () => {
  const bytes = Buffer.from(cases.find((c) => c.name === "docs/book.md example").base64, "base64");
  const sha = (b) => createHash("sha256").update(b).digest("hex").slice(0, 8);
  const events = bytes.subarray(bytes.indexOf("["), bytes.lastIndexOf("]") + 1);
  assert.ok(doc.includes("`" + sha(bytes) + "…`"), `bookSha256 ${sha(bytes)}`);
  assert.ok(doc.includes("`" + sha(events) + "…`"), `eventsSha256 ${sha(events)}`);
});

test("the schema and the strict reading agree, but for rules no schema states", () => {
  for (const c of cases) {
    const strict = c.reason === "";
    const schemaSays = schemaAccepts(Buffer.from(c.base64, "base64"));
    const rule = beyondSchema[c.name];
    if (rule === undefined) {
      assert.equal(schemaSays, strict, `${c.name}: strict reading "${c.reason}", schema ${schemaSays ? "accepts" : "refuses"}`);
    } else {
      assert.ok(!strict && schemaSays, `${c.name}: listed beyond the schema, so refused by the strict reading alone`);
    }
  }
});

test("the document lists exactly the rules no schema states", () => {
  const section = doc.split("\n### What the schema cannot say\n")[1]?.split("\n#")[0];
  assert.ok(section, "docs/book.md has the section");
  const items = section.split("\n").filter((l) => /^\d+\. /.test(l));
  const used = new Set(Object.values(beyondSchema));
  assert.deepEqual(
    items.map((l) => Number(l.split(".")[0])),
    [...used].sort((a, b) => a - b),
  );
});

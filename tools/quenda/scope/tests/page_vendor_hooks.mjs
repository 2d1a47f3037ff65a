// SPDX-License-Identifier: MIT
// Node module hooks that give the page's modules, run outside the browser, what the tool
// serves them under /vendor/: the npm packages installed into the build folder.
import { pathToFileURL } from "node:url";

let vendor = {};

export function initialize(data) {
  vendor = data.vendor;
}

export async function resolve(specifier, context, next) {
  if (specifier in vendor) return { url: pathToFileURL(vendor[specifier]).href, shortCircuit: true };
  return next(specifier, context);
}

// SPDX-License-Identifier: MIT
// Node module hooks that give the page's modules, run outside the browser, what the tool
// serves them under /vendor/: the npm packages installed into the build folder. The page's
// own modules are ES modules, as the browser loads them; their folder's package.json names
// no type, so the hooks say so rather than leave Node to guess (older Node takes them for
// CommonJS, newer guesses with a warning).
import { pathToFileURL } from "node:url";

const pageApp = new URL("../page/app/", import.meta.url).href;

let vendor = {};

export function initialize(data) {
  vendor = data.vendor;
}

export async function resolve(specifier, context, next) {
  if (specifier in vendor) return { url: pathToFileURL(vendor[specifier]).href, shortCircuit: true };
  const resolved = await next(specifier, context);
  if (resolved.url.startsWith(pageApp) && resolved.url.endsWith(".js")) {
    return { ...resolved, format: "module" };
  }
  return resolved;
}

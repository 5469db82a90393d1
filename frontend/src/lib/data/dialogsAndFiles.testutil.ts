// Test support: the dialog and file services a backup uses, with the files kept in memory and the
// dialogs' answers set by the test. Plug `handle` into the SQL service stand-in's `onCommand`.

import type { CommandHandler } from "./sqlStdio.testutil";

export interface DialogsAndFiles {
  /** The files written and readable, by path. */
  files: Map<string, string>;
  /** What the save and open dialogs answer: a path, or null for a cancelled dialog. */
  saveAnswer: unknown;
  openAnswer: unknown;
  /** When set, writing a file fails with this text. */
  writeError: string | null;
  /** Answers dialog.save, dialog.open, fs.write_text_file and fs.read_text_file; undefined otherwise. */
  handle: CommandHandler;
}

export function fakeDialogsAndFiles(saveAnswer = "/home/ann/Documents/out.json", openAnswer = "/home/ann/Documents/in.json"): DialogsAndFiles {
  const fake: DialogsAndFiles = {
    files: new Map(),
    saveAnswer,
    openAnswer,
    writeError: null,
    handle: (cmd, args) => {
      const path = String(args.path);
      switch (cmd) {
        case "dialog.save":
          return Promise.resolve(fake.saveAnswer);
        case "dialog.open":
          return Promise.resolve(fake.openAnswer);
        case "fs.write_text_file":
          if (fake.writeError) return Promise.reject(new Error(fake.writeError));
          fake.files.set(path, String(args.contents));
          return Promise.resolve(null);
        case "fs.read_text_file": {
          const text = fake.files.get(path);
          return text === undefined ? Promise.reject(new Error(`No such file: ${path}`)) : Promise.resolve(text);
        }
        default:
          return undefined;
      }
    },
  };
  return fake;
}

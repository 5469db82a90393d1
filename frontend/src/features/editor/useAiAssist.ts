// The editor's AI runs: "Generate with AI" for a blank prompt and "Improve" with its result panel. A
// run under way starts no second one, and answers that come after the editor has gone are dropped.
import { useRef, useState, type Dispatch, type MutableRefObject, type SetStateAction } from "react";
import { enhancePrompt, generatePrompt } from "../../lib/ai/client";
import { failureText } from "../../lib/remote/client";
import { isBlank } from "./editorRules";

export interface GenerateState {
  shown: boolean;
  description: string;
  busy: boolean;
  error: string;
}

export interface ImproveState {
  /** The instruction field is shown. */
  asking: boolean;
  instruction: string;
  /** The result panel is shown, in place of the toolbar and the text. */
  panel: boolean;
  improved: string | null;
  busy: boolean;
  error: string;
  originalShown: boolean;
}

const GENERATE_START: GenerateState = { shown: false, description: "", busy: false, error: "" };
const IMPROVE_START: ImproveState = {
  asking: false,
  instruction: "",
  panel: false,
  improved: null,
  busy: false,
  error: "",
  originalShown: false,
};

interface AiAssistDeps {
  content: string;
  setContent: (content: string) => void;
  setTitle: Dispatch<SetStateAction<string>>;
  /** False once the editor has gone. */
  mounted: MutableRefObject<boolean>;
  /** Opens with the instruction shown (when the content is not blank). */
  startWithEnhance: boolean;
}

export function useAiAssist({ content, setContent, setTitle, mounted, startWithEnhance }: AiAssistDeps) {
  const [generate, setGenerate] = useState(GENERATE_START);
  const [improve, setImprove] = useState(() => ({ ...IMPROVE_START, asking: startWithEnhance && !isBlank(content) }));
  // A run that is under way: Enter starts no second one before the state shows it busy.
  const generating = useRef(false);
  const improving = useRef(false);

  const runGenerate = async () => {
    const { description } = generate;
    if (isBlank(description) || generating.current) return;
    generating.current = true;
    setGenerate((current) => ({ ...current, busy: true, error: "" }));
    try {
      const answer = await generatePrompt({ description });
      if (!mounted.current) return;
      setContent(answer.generatedPrompt);
      if (answer.suggestedTitle !== "") setTitle((current) => (isBlank(current) ? answer.suggestedTitle : current));
      setGenerate(GENERATE_START);
    } catch (error) {
      if (mounted.current) setGenerate((current) => ({ ...current, busy: false, error: failureText(error, "Failed to generate") }));
    } finally {
      generating.current = false;
    }
  };

  const runImprove = async () => {
    if (isBlank(content) || improving.current) return;
    improving.current = true;
    const instruction = improve.instruction.trim();
    setImprove((current) => ({ ...current, busy: true, error: "", asking: false, panel: true }));
    try {
      const answer = await enhancePrompt(
        instruction !== ""
          ? { promptContent: content, enhanceType: "custom", customInstruction: instruction }
          : { promptContent: content, enhanceType: "improve" },
      );
      if (mounted.current) setImprove((current) => ({ ...current, busy: false, improved: answer.enhancedPrompt, instruction: "" }));
    } catch (error) {
      if (mounted.current) setImprove((current) => ({ ...current, busy: false, error: failureText(error, "Failed to enhance") }));
    } finally {
      improving.current = false;
    }
  };

  return {
    generate,
    showGenerate: (shown: boolean) => setGenerate((current) => ({ ...current, shown })),
    describe: (description: string) => setGenerate((current) => ({ ...current, description })),
    runGenerate,
    improve,
    askImprovement: () => {
      if (!isBlank(content)) setImprove((current) => ({ ...current, asking: true }));
    },
    closeImprovement: () => setImprove((current) => ({ ...current, asking: false })),
    instruct: (instruction: string) => setImprove((current) => ({ ...current, instruction })),
    runImprove,
    toggleOriginal: () => setImprove((current) => ({ ...current, originalShown: !current.originalShown })),
    keepOriginal: () => setImprove(IMPROVE_START),
    tryAgain: () => setImprove((current) => ({ ...current, panel: false, improved: null, asking: true })),
    applyImproved: () => {
      if (improve.improved !== null) setContent(improve.improved);
      setImprove((current) => ({ ...current, panel: false, improved: null, originalShown: false }));
    },
  };
}

export type AiAssist = ReturnType<typeof useAiAssist>;

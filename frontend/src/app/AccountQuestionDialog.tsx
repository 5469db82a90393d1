import { ConfirmDialog } from "../features/frame/ConfirmDialog";
import { translate } from "../lib/i18n";
import { accountQuestionText } from "../lib/sync/account";
import { useSync } from "../lib/sync/SyncProvider";

/** Another account's first sync on this device: add this device's records to its library, or keep them here. */
export function AccountQuestionDialog() {
  const { accountQuestion, answerAccountQuestion } = useSync();
  if (!accountQuestion) return null;
  return (
    <ConfirmDialog
      title={translate("sync.account.title")}
      message={accountQuestionText(accountQuestion.prompts.length, accountQuestion.snippets.length, accountQuestion.maskedEmail)}
      confirmLabel={translate("sync.account.add")}
      cancelLabel={translate("sync.account.keep")}
      onConfirm={() => answerAccountQuestion(true)}
      onCancel={() => answerAccountQuestion(false)}
    />
  );
}

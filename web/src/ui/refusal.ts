// What a person is told when something they sent was refused: the message
// and, when the refusal is about one field, that field's name as the core
// knows it ("amount", "counted", "barcode"). The core's CommandError carries
// both; a page that refuses before asking the core raises a Refused.

import { t } from '../i18n/translate';

export type Refusal = { message: string; field?: string };

export class Refused extends Error {
  constructor(
    message: string,
    readonly field?: string,
  ) {
    super(message);
    this.name = 'Refused';
  }
}

// The error's own message, else the fallback in the chosen language.
export function errorText(error: unknown, fallback: string): string {
  return error instanceof Error && error.message ? error.message : t(fallback);
}

// Read by shape rather than by class, so that a refusal from any layer (the
// bridge's CommandError, a Refused, a test's stand-in) names its field.
export function refusalOf(error: unknown, fallback: string): Refusal {
  const message = errorText(error, fallback);
  const field = error && typeof error === 'object' ? (error as { field?: unknown }).field : undefined;
  return typeof field === 'string' && field !== '' ? { message, field } : { message };
}
